// Folders of the user's own: the work directory is made so that only the
// user (and the system) may use it, and used only when it is so.
#pragma once

#include <windows.h>

namespace bootlume {

// Security attributes for a new folder that the current user owns and alone
// may use, beside the system; nothing is inherited from its parent.
class PrivateFolderSecurity {
 public:
  PrivateFolderSecurity();
  ~PrivateFolderSecurity();
  PrivateFolderSecurity(const PrivateFolderSecurity&) = delete;
  PrivateFolderSecurity& operator=(const PrivateFolderSecurity&) = delete;

  // Null when the attributes could not be made (then the folder would get
  // its parent's, which the use check then judges).
  SECURITY_ATTRIBUTES* Get() { return descriptor_ != nullptr ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// Whether the open object belongs to the current user and nobody but the
// user, the system and the administrators may change what it holds.
bool IsPrivateToUser(HANDLE object);

}  // namespace bootlume
