/*
 * Keeps the fixed table that pairs each fuzz check's name with its function, and finds a check by
 * that name by walking the table in order.
 */
#include "tests/fuzz/checks/FuzzChecks.h"

namespace bootlume::fuzz {

const std::vector<FuzzCheck>& AllFuzzChecks() {
  // A function-local static, built once on the first call and then shared by every later caller,
  // including the lookup below.
  static const std::vector<FuzzCheck> checks{
      {"slot_splice", CheckSlotSplice},
      {"byte_operations", CheckByteOperations},
      {"decoder_core", CheckDecoderCore},
      {"decoder_differential", CheckDecoderDifferential},
      {"picture_readers", CheckPictureReaders},
      {"encoder_core", CheckEncoderCore},
      {"picture_view", CheckPictureView},
      {"filter_list", CheckFilterList},
      {"drop_text", CheckDropText},
      {"remove_directory_tree", CheckRemoveDirectoryTree},
      {"command_line", CheckCommandLine},
      {"container_reader", CheckContainerReader},
  };
  return checks;
}

const FuzzCheck* FindFuzzCheck(std::string_view name) {
  for (const FuzzCheck& check : AllFuzzChecks()) {
    if (name == check.name) return &check;
  }
  return nullptr;
}

}  // namespace bootlume::fuzz
