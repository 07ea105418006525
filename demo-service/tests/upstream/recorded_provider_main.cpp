// The recorded provider as a program, for the end-to-end scenarios and for trying the gateway
// by hand: prints "recorded provider listening on http://127.0.0.1:PORT".
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "recorded_provider.hpp"

int main(int argc, char** argv) {
  ds::upstream::testing::RecordedOptions o;
  int port = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i], v = argv[i + 1];
    if (a == "--fixtures")
      o.fixtures = v;
    else if (a == "--port")
      port = std::stoi(v);
    else if (a == "--key-file") {
      std::ifstream in(v);
      std::getline(in, o.key);
    } else if (a == "--day-limit")
      o.day_limit = std::stol(v);
    else if (a == "--kickoff-in")  // minutes from now, negative for a match already under way
      o.kickoff_ms =
          (std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count() /
               60000 +
           std::stol(v)) *
          60000;
    else if (a == "--minute-limit")
      o.minute_limit = std::stol(v);
    else {
      std::cerr << "usage: ds_recorded_provider --fixtures DIR [--port N] [--key-file F] [--day-limit N] "
                   "[--minute-limit N] [--kickoff-in MIN]\n";
      return 2;
    }
  }
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  try {
    ds::upstream::testing::RecordedProvider p(o);
    p.start("127.0.0.1", port);
    std::cout << "recorded provider listening on " << p.base() << std::endl;
    int sig = 0;
    sigwait(&set, &sig);
  } catch (const std::exception& e) {
    std::cerr << "ds_recorded_provider: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
