#pragma once
// Tests of permission failures: root passes every permission check, so while one of these
// guards lives, the calling thread (and threads it starts) runs without the capabilities that
// bypass file permissions. Without root the guard does nothing.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testcaps {

class DropFileCapabilities {
public:
  DropFileCapabilities() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::geteuid() != 0 || syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    active_ = syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~DropFileCapabilities() {
    if (active_) syscall(SYS_capset, &header_, saved_);
  }
  DropFileCapabilities(const DropFileCapabilities&) = delete;
  DropFileCapabilities& operator=(const DropFileCapabilities&) = delete;

private:
  __user_cap_header_struct header_ {};
  __user_cap_data_struct saved_[2] {};
  bool active_ = false;
};

}  // namespace testcaps
