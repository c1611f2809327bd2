// Small shell scripts that stand in for installer programs. They are written
// without the execute bit, as a download would be.
#pragma once

#include <string>

namespace Vintrel::Engine::Testing {

// A script that writes each argument on a line of "<path>.args", appends
// `name` to `journal` when one is given, and exits with `exit_code`.
void WriteRecordingScript(const std::string& path, int exit_code, const std::string& journal = "",
                          const std::string& name = "");

// A script that creates "<path>.started", waits until "<path>.release"
// exists, creates "<path>.finished" and exits with 0.
void WriteBlockingScript(const std::string& path);

}  // namespace Vintrel::Engine::Testing
