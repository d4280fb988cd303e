#pragma once
// BSD sockets in place of WinSock 2, for the toolkit's socket transport. Handles are descriptors
// (kInvalidSocket when none); transfers never block and never raise SIGPIPE, waits go through
// WaitForSocket, and a failure leaves the reason in errno for the caller's report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel::platform {

inline constexpr int kInvalidSocket = -1;

// Address family and socket types, numbered as WinSock numbers them.
inline constexpr int kAddressFamilyInet = 2;
inline constexpr int kSocketStream = 1;
inline constexpr int kSocketDatagram = 2;

// Besides a byte count, 0 (orderly close, streams only) and -1 (failure): nothing to do right now.
inline constexpr int64_t kSocketWouldBlock = -2;

// An IPv4 socket address laid out as sockaddr_in: family, port and address in network order, then
// eight zero bytes. This is how a datagram's sender travels in front of its payload.
struct SocketAddressV4 {
  uint8_t bytes[16] = {};
};
// Same family, port and address.
bool IsSameSocketPeer(const SocketAddressV4& a, const SocketAddressV4& b);
bool IsInetAddress(const SocketAddressV4& address);
// The address 255.255.255.255, which stands for every known peer.
bool IsBroadcastAddress(const SocketAddressV4& address);

// A bound socket on a dotted IPv4 address ("0.0.0.0": every interface), listening when it is a
// stream; kInvalidSocket when the text is no address or a call fails. *broadcast_set tells whether
// broadcasting was allowed on a datagram socket that asked for it.
int CreateBoundSocket(const std::string& address, uint32_t port, int type, bool reuse_address, bool broadcast,
                      bool* broadcast_set);
// A connected, blocking socket, the connection made within timeout_ms; kInvalidSocket on failure.
int ConnectSocket(const std::string& address, uint32_t port, int type, uint32_t timeout_ms);
bool IsStreamSocket(int handle);
// Takes the next connection waiting on a listening socket, as a blocking handle. kInvalidSocket on
// failure, and when `wait` is false and nobody waits (errno EAGAIN).
int AcceptSocket(int listening, bool wait);
// A second handle on the same socket; closing one leaves the other working.
int DuplicateSocket(int handle);

int64_t ReceiveSocket(int handle, void* buffer, size_t size, bool peek);
int64_t ReceiveSocketFrom(int handle, void* buffer, size_t size, SocketAddressV4* sender);
int64_t SendSocket(int handle, const void* bytes, size_t count);
int64_t SendSocketTo(int handle, const void* bytes, size_t count, const SocketAddressV4& destination);

// Waits until the socket is readable (or writable): 1 ready, 0 time-out, -1 failure. 0xFFFFFFFF waits
// without limit. Any descriptor number works.
int WaitForSocket(int handle, bool write, uint32_t timeout_ms);
bool GetSocketPeer(int handle, SocketAddressV4* peer);

// Shuts both directions down, waking every call blocked on the socket.
void ShutdownSocket(int handle);
// Ends this side's sending with an orderly end; what the peer sends can still be read.
void ShutdownSocketSending(int handle);
// Closes with a reset: a peer that tells a served connection by its orderly end sees it was not served.
// Nothing of what the peer sent is read.
void ResetSocket(int handle);

// Refuses connections: each gets an orderly end, and what its peer still sends is read away until the
// peer closes too or linger_ms have passed, before the handles close. A peer sees a plain end of the
// connection, not a reset (which closing with unread bytes would send).
void RefuseSockets(const std::vector<int>& handles, uint32_t linger_ms);
void CloseSocketHandle(int handle);

// The IPv4 addresses of the local computer's name, "a.b.c.d" each, in the resolver's order.
std::vector<std::string> GetLocalIPv4Addresses();

}  // namespace qel::platform
