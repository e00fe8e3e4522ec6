// The DOS environment block and the program's command line.
#pragma once
#include <string>
#include <vector>

namespace zm {

class Environment {
 public:
  virtual ~Environment() = default;
  // Value of NAME, or empty when unset.
  virtual std::string Get(const std::string& name) const = 0;
  // Every "NAME=value" entry in order.
  virtual std::vector<std::string> Strings() const = 0;
  // Command-line parameters, 1-based as in ParamStr; 0 is the program.
  virtual int ParamCount() const = 0;
  virtual std::string ParamStr(int index) const = 0;
};

// The process's own environment and argv.
class HostEnvironment : public Environment {
 public:
  HostEnvironment(int argc, char** argv);
  std::string Get(const std::string& name) const override;
  std::vector<std::string> Strings() const override;
  int ParamCount() const override;
  std::string ParamStr(int index) const override;

 private:
  std::vector<std::string> args_;
};

// The host directory of the running program (no closing slash), empty when
// the system cannot tell: where the door finds what it is delivered with.
std::string HostProgramDirectory();

}  // namespace zm
