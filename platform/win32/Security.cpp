/*
 * Builds security for the user's private folders and judges whether an open folder is private.
 * PrivateFolderSecurity turns an SDDL string into a descriptor: owner is the token user,
 * inheritance from the parent is blocked, and only the user and the system get full access.
 * IsPrivateToUser reads an object's owner and access list. It accepts the object only when the
 * owner is the token's user or default owner and every allow entry that could change the folder
 * names one of five trusted SIDs.
 */
#include "platform/win32/Security.h"

#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <string>
#include <vector>

#include "platform/win32/Handle.h"

namespace bootlume {
namespace {

// A SID from the access token of this process: TokenUser or TokenOwner.
std::vector<BYTE> TokenSid(TOKEN_INFORMATION_CLASS which) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.Get(), which, nullptr, 0, &size);
  std::vector<BYTE> information(size);
  if (size == 0 || !::GetTokenInformation(token.Get(), which, information.data(), size, &size)) return {};
  const PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(information.data())->User.Sid
                                      : reinterpret_cast<TOKEN_OWNER*>(information.data())->Owner;
  // The SID points into `information`, which is freed on return, so it is copied into a buffer of
  // its own.
  std::vector<BYTE> copy(::GetLengthSid(sid));
  ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
  return copy;
}

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  // SECURITY_MAX_SID_SIZE fits any SID; the buffer is then cut to the size actually written.
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// An empty SID, from a lookup that failed, never matches, so a failed lookup makes nothing
// trusted.
bool SameSid(const std::vector<BYTE>& a, PSID b) { return !a.empty() && ::EqualSid(const_cast<BYTE*>(a.data()), b); }

// Rights that let a holder put, change or take away what a folder holds, or
// change who may.
constexpr ACCESS_MASK kChangingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL | MAXIMUM_ALLOWED;

}  // namespace

PrivateFolderSecurity::PrivateFolderSecurity() {
  const std::vector<BYTE> user = TokenSid(TokenUser);
  LPWSTR userText = nullptr;
  // On failure `descriptor_` stays null, so Get returns null.
  if (user.empty() || !::ConvertSidToStringSidW(const_cast<BYTE*>(user.data()), &userText)) return;
  // Owned by the user; full access for the user and the system, protected
  // from the parent's inheritable entries.
  const std::wstring sddl = std::wstring(L"O:") + userText + L"D:P(A;OICI;FA;;;" + userText + L")(A;OICI;FA;;;SY)";
  ::LocalFree(userText);
  // The call allocates the descriptor with LocalFree as its release, which the destructor does; a
  // failure resets it to null.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_, nullptr)) {
    descriptor_ = nullptr;
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = descriptor_;
  attributes_.bInheritHandle = FALSE;
}

PrivateFolderSecurity::~PrivateFolderSecurity() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

bool IsPrivateToUser(HANDLE object) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // `owner` and `dacl` point into `descriptor`, so they are valid only until `release` frees it at
  // scope exit.
  if (::GetSecurityInfo(object, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  struct Release {
    PSECURITY_DESCRIPTOR descriptor;
    ~Release() { ::LocalFree(descriptor); }
  } release{descriptor};

  const std::vector<BYTE> user = TokenSid(TokenUser);
  const std::vector<BYTE> defaultOwner = TokenSid(TokenOwner);
  // Either token SID may own the object; if both lookups failed, no owner matches and the object
  // is refused.
  if (owner == nullptr || !(SameSid(user, owner) || SameSid(defaultOwner, owner))) return false;
  if (dacl == nullptr) return false;  // a null list lets everyone do everything

  const std::array trusted = {user, defaultOwner, WellKnownSid(WinLocalSystemSid),
                              WellKnownSid(WinBuiltinAdministratorsSid), WellKnownSid(WinCreatorOwnerRightsSid)};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<void**>(&header))) return false;
    // An inherit-only entry applies only to children, not to the folder itself.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // for what is made inside, not for the folder
    // A deny entry can only take rights away, so it never makes the folder less private.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      // Other kinds that grant access are not expected on a folder here.
      const bool grants = header->AceType == ACCESS_ALLOWED_OBJECT_ACE_TYPE ||
                          header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
                          header->AceType == ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE;
      if (grants) return false;
      continue;
    }
    const auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    // Entries granting only reading or traversing rights are allowed whoever they name.
    if ((allowed->Mask & kChangingRights) == 0) continue;
    const PSID who = const_cast<DWORD*>(&allowed->SidStart);
    bool isTrusted = false;
    // For example, an entry giving FILE_ADD_FILE to Everyone matches none of the five SIDs and
    // fails the check.
    for (const std::vector<BYTE>& sid : trusted) isTrusted = isTrusted || SameSid(sid, who);
    if (!isTrusted) return false;
  }
  return true;
}

}  // namespace bootlume
