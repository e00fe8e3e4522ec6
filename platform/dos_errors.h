// DOS error codes and the run-time I/O error numbers of the language run time.
#pragma once
#include <stdexcept>
#include <string>

namespace zm {

enum DosError : int {
  kDosOk = 0,
  kDosInvalidFunction = 1,
  kDosFileNotFound = 2,
  kDosPathNotFound = 3,
  kDosTooManyOpenFiles = 4,
  kDosAccessDenied = 5,
  kDosInvalidHandle = 6,
  kDosInsufficientMemory = 8,
  kDosInvalidDrive = 15,
  kDosNoMoreFiles = 18,
};

enum RunTimeIoError : int {
  kRtDiskRead = 100,  // read past end / disk read error
  kRtDiskWrite = 101,
  kRtFileNotAssigned = 102,
  kRtFileNotOpen = 103,
  kRtFileNotOpenForInput = 104,
  kRtFileNotOpenForOutput = 105,
};

// An input/output error that ends the program with `code` as exit code,
// as the run time's I/O checking does. Thrown by the system's file helpers
// and caught at the top of each program, which ends through its exit handler.
class IoRunTimeError : public std::runtime_error {
 public:
  IoRunTimeError(int code, std::string file)
      : std::runtime_error("I/O error " + std::to_string(code) + " on " + file),
        code_(code),
        file_(std::move(file)) {}
  int code() const { return code_; }
  const std::string& file() const { return file_; }

 private:
  int code_;
  std::string file_;
};

}  // namespace zm
