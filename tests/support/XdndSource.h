#pragma once
// A drag source for drop tests: a second X client on a connection of its own, run on a thread of its own,
// that drags offered data over a target window through the XDND protocol, drops it (or leaves), answers the
// target's data requests and records what the target answered.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>
#include <vector>

namespace qel::test {

class XdndSource {
 public:
  struct Offer {
    std::string type;  // such as "text/uri-list"
    std::string data;
  };
  struct Position {
    int x_root = 0, y_root = 0;
  };
  struct Options {
    std::vector<Offer> offers;
    std::vector<Position> positions;
    std::string action = "XdndActionCopy";  // the action asked for in every position
    bool drop = true;                        // false: leave after the last position
    long version = 5;
  };
  struct Result {
    bool connected = false;
    std::vector<bool> accepted;                // one per position, from the target's status
    std::vector<std::string> status_actions;   // the action of each status ("" for None)
    bool finished = false;                     // a finish notice arrived after the drop
    bool finished_accepted = false;
    std::string finished_action;
    std::vector<std::string> requested_types;  // the data forms the target asked for, in order
  };

  // Starts the drag on its own thread; the target's thread keeps pumping its messages meanwhile.
  static std::future<Result> Start(::Window target, Options options) {
    return std::async(std::launch::async, [target, options = std::move(options)] { return Run(target, options); });
  }

 private:
  static constexpr int kTimeoutMs = 5000;

  static std::string Name(Display* display, Atom atom) {
    if (atom == None) return "";
    char* name = XGetAtomName(display, atom);
    std::string text = name ? name : "";
    if (name) XFree(name);
    return text;
  }

  // Waits for a client message of type to window, serving data requests meanwhile; false on time-out.
  static bool Await(Display* display, ::Window window, Atom type, const Options& options, Result* result,
                    XClientMessageEvent* out) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) Serve(display, event.xselectionrequest, options, result);
        if (event.type == ClientMessage && event.xclient.window == window && event.xclient.message_type == type) {
          *out = event.xclient;
          return true;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  static void Serve(Display* display, const XSelectionRequestEvent& request, const Options& options, Result* result) {
    std::string type = Name(display, request.target);
    result->requested_types.push_back(type);
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    reply.xselection.property = None;
    for (const Offer& offer : options.offers) {
      if (offer.type != type) continue;
      XChangeProperty(display, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offer.data.data()), static_cast<int>(offer.data.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }

  static void Send(Display* display, ::Window target, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
  }

  static Result Run(::Window target, const Options& options) {
    Result result;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return result;
    result.connected = true;
    ::Window source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    Atom enter = XInternAtom(display, "XdndEnter", False);
    Atom position = XInternAtom(display, "XdndPosition", False);
    Atom status = XInternAtom(display, "XdndStatus", False);
    Atom leave = XInternAtom(display, "XdndLeave", False);
    Atom drop = XInternAtom(display, "XdndDrop", False);
    Atom finished = XInternAtom(display, "XdndFinished", False);
    Atom selection = XInternAtom(display, "XdndSelection", False);
    Atom action = XInternAtom(display, options.action.c_str(), False);
    XSetSelectionOwner(display, selection, source, CurrentTime);

    std::vector<Atom> types;
    for (const Offer& offer : options.offers) types.push_back(XInternAtom(display, offer.type.c_str(), False));
    bool many = types.size() > 3;
    if (many) {
      XChangeProperty(display, source, XInternAtom(display, "XdndTypeList", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(types.data()), static_cast<int>(types.size()));
    }
    auto type_at = [&](size_t i) { return !many && i < types.size() ? static_cast<long>(types[i]) : 0L; };
    Send(display, target, enter, static_cast<long>(source), (options.version << 24) | (many ? 1 : 0), type_at(0),
         type_at(1), type_at(2));

    XClientMessageEvent answer{};
    for (const Position& p : options.positions) {
      Send(display, target, position, static_cast<long>(source), 0, (p.x_root << 16) | (p.y_root & 0xFFFF),
           CurrentTime, static_cast<long>(action));
      if (!Await(display, source, status, options, &result, &answer)) break;
      result.accepted.push_back(answer.data.l[1] & 1);
      result.status_actions.push_back(Name(display, static_cast<Atom>(answer.data.l[4])));
    }
    if (options.drop) {
      Send(display, target, drop, static_cast<long>(source), 0, CurrentTime, 0, 0);
      if (Await(display, source, finished, options, &result, &answer)) {
        result.finished = true;
        result.finished_accepted = answer.data.l[1] & 1;
        result.finished_action = Name(display, static_cast<Atom>(answer.data.l[2]));
      }
    } else {
      Send(display, target, leave, static_cast<long>(source), 0, 0, 0, 0);
    }
    XCloseDisplay(display);
    return result;
  }
};

}  // namespace qel::test
