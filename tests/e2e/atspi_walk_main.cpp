// vell-atspi-walk [NAME]: prints the accessible tree of the application NAME (default Vell) as
// a libatspi client reads it, one node a line, bounds in screen pixels.
#include <cstdio>
#include <string>

#include "tests/e2e/atspi_client.hpp"

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "Vell";
  vell::e2e::AtspiClient client;
  AtspiAccessible* app = client.FindApplication(name, 0, std::chrono::milliseconds(10000));
  if (app == nullptr) {
    std::fprintf(stderr, "vell-atspi-walk: no application %s on the accessibility bus\n",
                 name.c_str());
    return 1;
  }
  std::fputs(vell::e2e::Print(client.Walk(app)).c_str(), stdout);
  return 0;
}
