#pragma once

namespace nm {

// Off by default: every end of the host ends the process. On, every end raises HostEndException instead
// (the fuzz target, which must survive every input), and the log no longer ends the process.
void setEndByException(bool on);
bool endByException();

// The one way the host ends: under the channel lock, with the output flushed, by _exit, so no static
// destructor runs while another thread still reads or writes.
[[noreturn]] void endProcess(int status);

} // namespace nm
