#pragma once
// A libsigc++ signal whose emission allocates nothing. The library's own emit puts a placeholder node into
// the slot list for every emission; a window thread fires its thread events and timers many times a second,
// and a dragged view hears of every move of the pointer.
#include <iterator>

#include <sigc++/signal.h>

namespace qel {

template <class... T_arg>
class FiringSignal : public sigc::signal<void, T_arg...> {
 public:
  using slot_type = typename sigc::signal<void, T_arg...>::slot_type;

  // Calls every slot connected when the call began, in connection order, as emit does: slots connected
  // meanwhile wait for the next firing, and slots disconnected meanwhile are skipped.
  void Fire(T_arg... args) const {
    sigc::internal::signal_impl* impl = this->impl_;
    if (!impl || impl->slots_.empty()) return;
    // Holds the list together: a slot disconnected during the firing is only marked, and swept afterwards.
    sigc::internal::signal_exec exec(impl);
    auto last = std::prev(impl->slots_.end());
    for (auto it = impl->slots_.begin();; ++it) {
      if (!it->empty() && !it->blocked()) static_cast<slot_type&>(*it)(args...);
      if (it == last) break;
    }
  }
};

// The same for slots that answer: the last slot's answer, as emit gives it, or R() without slots.
template <class R, class... T_arg>
class AnsweringSignal : public sigc::signal<R, T_arg...> {
 public:
  using slot_type = typename sigc::signal<R, T_arg...>::slot_type;

  R Fire(T_arg... args) const {
    sigc::internal::signal_impl* impl = this->impl_;
    R answer = R();
    if (!impl || impl->slots_.empty()) return answer;
    sigc::internal::signal_exec exec(impl);
    auto last = std::prev(impl->slots_.end());
    for (auto it = impl->slots_.begin();; ++it) {
      if (!it->empty() && !it->blocked()) answer = static_cast<slot_type&>(*it)(args...);
      if (it == last) break;
    }
    return answer;
  }
};

}  // namespace qel
