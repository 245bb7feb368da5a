// A loopback TCP port that no other test can take while the object lives.
#pragma once

namespace testing_support {

// Binds a socket to 127.0.0.1 on a port the system picks, with SO_REUSEADDR, and never listens on it.
// While the object lives:
//  - the system gives the port to no other bind() or outgoing connection, so a test running side by
//    side cannot take it between the choice and the use;
//  - a connection to it is refused, which makes it a port where nothing listens;
//  - a server of this test may still bind and listen on it, when it sets SO_REUSEADDR (nginx does).
// Throws std::runtime_error when no socket can be bound.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace testing_support
