// The PC speaker on Linux: the console's tone generator when the program
// runs on a virtual console (or may open one), otherwise silence. Callers
// time the tones with the clock either way.
#include <fcntl.h>
#include <linux/kd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/speaker.h"

namespace zm {

namespace {

// The 8253 timer's input clock: a tone of f Hz is this divided by f.
constexpr unsigned long kTimerHz = 1193180;

class ConsoleToneSpeaker : public Speaker {
 public:
  explicit ConsoleToneSpeaker(int fd) : fd_(fd) {}
  ~ConsoleToneSpeaker() override { NoSound(); }
  void Sound(uint16_t hertz) override {
    if (hertz == 0) return NoSound();
    ioctl(fd_, KIOCSOUND, kTimerHz / hertz);
  }
  void NoSound() override { ioctl(fd_, KIOCSOUND, 0); }

 private:
  int fd_;
};

class SilentSpeaker : public Speaker {
 public:
  void Sound(uint16_t) override {}
  void NoSound() override {}
};

bool IsVirtualConsole(int fd) {
  int mode = 0;
  return fd >= 0 && ioctl(fd, KDGETMODE, &mode) == 0;
}

}  // namespace

Speaker* CreateHostSpeaker() {
  for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO})
    if (IsVirtualConsole(fd)) return new ConsoleToneSpeaker(fd);
  int fd = ::open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (IsVirtualConsole(fd)) return new ConsoleToneSpeaker(fd);
  if (fd >= 0) ::close(fd);
  return new SilentSpeaker;
}

}  // namespace zm
