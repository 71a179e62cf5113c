#include "http/TestHttpServer.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testhttp::Mode;
using testhttp::Route;
using testhttp::Server;

// Keeps Winsock up for clients that outlive a server.
struct Winsock {
  Winsock() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
  }
  ~Winsock() { WSACleanup(); }
};

struct Client {
  SOCKET s = INVALID_SOCKET;
  explicit Client(unsigned short port) {
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    DWORD timeout = 5000; // a server that never answers fails the test, not hangs it
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  ~Client() {
    if (s != INVALID_SOCKET) closesocket(s);
  }
  void Send(const std::string& text) { send(s, text.data(), static_cast<int>(text.size()), 0); }
  // Everything up to the server's close; "<error>" appended when the read failed.
  std::string ReadAll() {
    std::string out;
    char buf[4096];
    for (;;) {
      const int n = recv(s, buf, sizeof buf, 0);
      if (n == 0) return out;
      if (n < 0) return out + "<error>";
      out.append(buf, static_cast<size_t>(n));
    }
  }
};

std::string Ask(unsigned short port, const std::vector<std::string>& pieces) {
  Client c(port);
  if (c.s == INVALID_SOCKET) return "<no connection>";
  for (const std::string& p : pieces) {
    c.Send(p);
    Sleep(30); // separate recv calls on the server's side
  }
  return c.ReadAll();
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(TestHttpServer, ParsesSplitRequestsAndRefusesGarbage) {
  Server server;
  ASSERT_TRUE(server.Ok());
  server.Serve("/a.bin", {.body = "payload"});

  struct Case {
    std::vector<std::string> pieces;
    std::string statusLine;
    std::string tail;
  } cases[] = {
      {{"GE", "T /a.bin HT", "TP/1.1\r\nHost: x\r\n", "\r\n"},
       "HTTP/1.1 200 OK",
       "\r\n\r\npayload"},
      {{"HEAD /a.bin HTTP/1.1\r\n\r\n"}, "HTTP/1.1 200 OK", "Connection: close\r\n\r\n"},
      {{"GET /a.bin?v=2 HTTP/1.1\r\n\r\n"}, "HTTP/1.1 200 OK", "\r\n\r\npayload"},
      {{"GET /other HTTP/1.1\r\n\r\n"}, "HTTP/1.1 404 Not Found", "\r\n\r\nnot found"},
      {{"hello\r\n\r\n"}, "HTTP/1.1 400 Bad Request", "bad request"},
      {{"GET /a.bin\r\n\r\n"}, "HTTP/1.1 400 Bad Request", "bad request"},
      {{"GET /a.bin HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n\r\n"},
       "HTTP/1.1 400 Bad Request",
       "bad request"},
  };
  for (const Case& c : cases) {
    const std::string reply = Ask(server.Port(), c.pieces);
    EXPECT_EQ(reply.substr(0, c.statusLine.size()), c.statusLine) << c.pieces[0].substr(0, 40);
    EXPECT_TRUE(EndsWith(reply, c.tail)) << reply.substr(0, 300);
  }
  const std::vector<std::string> expected = {"GET /a.bin", "HEAD /a.bin", "GET /a.bin?v=2",
                                             "GET /other"};
  EXPECT_EQ(server.Requests(), expected);
  EXPECT_EQ(server.RequestCount("/a.bin"), 2u);
}

DWORD WINAPI DeleteServer(void* server) {
  delete static_cast<Server*>(server);
  return 0;
}

TEST(TestHttpServer, StopsWhileClientsHoldConnections) {
  Winsock winsock;
  auto* server = new Server;
  ASSERT_TRUE(server->Ok());
  server->Serve("/slow", {.body = std::string(100000, 's'), .mode = Mode::Slow});
  server->Serve("/big", {.body = std::string(8 << 20, 'b')});

  Client slow(server->Port()), stuck(server->Port()), idle(server->Port()), silent(server->Port());
  slow.Send("GET /slow HTTP/1.1\r\n\r\n");
  stuck.Send("GET /big HTTP/1.1\r\n\r\n"); // never read: the server blocks in send
  idle.Send("GET /bi");                    // half a request; silent sends nothing
  // Opened and closed without reading, as a client's priming request is.
  {
    Client priming(server->Port());
    priming.Send("GET /big HTTP/1.1\r\n\r\n");
  }
  char first[16];
  ASSERT_GT(recv(slow.s, first, sizeof first, 0), 0);
  Sleep(200);

  // Stopped on another thread, so a hang fails the test instead of stalling it.
  HANDLE stopper = CreateThread(nullptr, 0, &DeleteServer, server, 0, nullptr);
  ASSERT_NE(stopper, nullptr);
  EXPECT_EQ(WaitForSingleObject(stopper, 3000), WAIT_OBJECT_0);
  CloseHandle(stopper);

  // Every connection has been closed under its client.
  const std::string rest = slow.ReadAll();
  EXPECT_LT(rest.size(), 100000u);
  EXPECT_EQ(idle.ReadAll(), "");
  EXPECT_EQ(silent.ReadAll(), "");
}

} // namespace
