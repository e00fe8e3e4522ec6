// One archiver adapter; ZM_ADAPTER_NAME names which (PKUNZIP, ARJ, ...).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/archivers/adapter.h"

// Picks the adapter by the name compiled in, not by argv[0], so a renamed binary behaves the same.
int main(int argc, char** argv) {
  const zm::adapter::AdapterInfo* info = zm::adapter::FindAdapter(ZM_ADAPTER_NAME);
  if (info == nullptr) {
    fprintf(stderr, "unknown adapter %s\n", ZM_ADAPTER_NAME);
    return 2;
  }
  // Leaves out argv[0], so args[0] is the first real argument.
  return zm::adapter::AdapterMain(*info, std::vector<std::string>(argv + 1, argv + argc));
}
