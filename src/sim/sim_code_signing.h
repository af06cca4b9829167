// The simulated desktop's code signing: static and running code of the
// scene's apps, their signing information, and the one requirement form the
// layer writes.
//
// Threads: any thread may call in; the apps are read under the world's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "mac/mac_services.h"
#include "sim/sim_state.h"

namespace quill::sim {

class SimCodeSigning {
  public:
    explicit SimCodeSigning(SimState& state);
    SimCodeSigning(const SimCodeSigning&) = delete;
    SimCodeSigning& operator=(const SimCodeSigning&) = delete;

    Answer<CodeRef> SecStaticCodeCreateWithPath(const std::string& path, std::uint32_t flags);
    Answer<std::optional<Value>> SecCodeCopySigningInformation(const CodeRef& code,
                                                               std::uint32_t flags);
    Answer<CodeRef> SecCodeCopyGuestWithAttributes(Pid pid, std::uint32_t flags);
    Answer<RequirementRef> SecRequirementCreateWithString(const std::string& text,
                                                          std::uint32_t flags);
    OSStatus SecCodeCheckValidity(const CodeRef& code, std::uint32_t flags,
                                  const RequirementRef& requirement);

  private:
    SimState& state;
};

}  // namespace quill::sim
