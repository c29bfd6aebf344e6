// The peer behind nginx: two libfcgi processes that answer as demo:hello does.
//
//   vlpeer SOCKET_FILE
#include <fcgiapp.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  constexpr int kBacklog = 1024;
  // Opened before the fork, so that both processes accept from the one socket. A wrong argument
  // count or a failed step leaves a negative number here, and nothing is forked.
  const int listener = argc == 2 && FCGX_Init() == 0 ? FCGX_OpenSocket(argv[1], kBacklog) : -1;
  const pid_t second = listener < 0 ? -1 : fork();
  if (second < 0) return EXIT_FAILURE;
  if (second == 0) {
    // Ends the second process with the first, which would otherwise leave it serving.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::cout << "vlpeer: serving" << std::endl;
  }

  const std::string response =
      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 1024\r\n\r\n" +
      std::string(1024, 'x');
  FCGX_Request request;
  FCGX_InitRequest(&request, listener, 0);
  while (FCGX_Accept_r(&request) == 0) {
    FCGX_PutStr(response.data(), static_cast<int>(response.size()), request.out);
  }
}
