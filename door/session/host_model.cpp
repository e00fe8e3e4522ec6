/*
 * Owns the single host in force, built as Ezycom's on first use; UseHost destroys the one it
 * replaces.
 */
#include "door/session/host_model.h"

namespace zm {

namespace {

std::unique_ptr<HostModel>& InForce() {
  static std::unique_ptr<HostModel> host = MakeEzycomHost();
  return host;
}

}  // namespace

HostModel& Host() { return *InForce(); }

void UseHost(std::unique_ptr<HostModel> host) { InForce() = std::move(host); }

}  // namespace zm
