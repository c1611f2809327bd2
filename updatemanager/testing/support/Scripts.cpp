/*
 * Writes shell scripts whose side files are named after $0, so a test finds those files beside the
 * path it started the script by.
 */
#include "support/Scripts.h"

#include "support/TempDir.h"

namespace Vintrel::Engine::Testing {

void WriteRecordingScript(const std::string& path, int exit_code, const std::string& journal, const std::string& name) {
  // printf repeats its format for each argument: a and "b c" give two lines. The .args file is
  // replaced on each run, while the journal grows, which shows the order of several scripts.
  std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";
  if (!journal.empty()) script += "echo '" + name + "' >> '" + journal + "'\n";
  script += "exit " + std::to_string(exit_code) + "\n";
  WriteFile(path, script);
}

void WriteBlockingScript(const std::string& path) {
  WriteFile(path,
            "#!/bin/sh\n"
            ": > \"$0.started\"\n"
            "while [ ! -e \"$0.release\" ]; do sleep 0.01; done\n"
            ": > \"$0.finished\"\n");
}

}  // namespace Vintrel::Engine::Testing
