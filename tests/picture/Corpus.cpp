/*
 * Provides the picture corpus to tests. FetchedCorpus runs the fetch script once and keeps a
 * Corpus holding either the script's output, minus its trailing newlines, or a message with the
 * script's error text. CorpusTestName turns a picture name into a name usable for a test.
 */
#include "tests/picture/Corpus.h"

#include <cctype>

#include "tests/support/TestSupport.h"

namespace bootlume::picture::test {
namespace {

// Only trailing newline and carriage-return characters are removed.
std::string TrimmedLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

const Corpus& FetchedCorpus() {
  // A function-local static, so the script runs on the first call only and later calls return the
  // kept result.
  static const Corpus corpus = [] {
    const bootlume::test::ProcessResult fetched =
        bootlume::test::RunProgram({bootlume::test::SourceDir() + "/scripts/fetch-corpus.sh", "--quiet"});
    if (fetched.status != 0) return Corpus{{}, "the picture corpus cannot be fetched: " + TrimmedLine(fetched.err)};
    return Corpus{TrimmedLine(fetched.out), {}};
  }();
  return corpus;
}

std::string CorpusTestName(const std::string& picture) {
  std::string name = picture;
  for (char& c : name) {
    // The cast to unsigned char keeps isalnum defined for bytes above 127.
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

}  // namespace bootlume::picture::test
