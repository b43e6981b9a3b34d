#pragma once

namespace nm {

// Thrown by endProcess instead of ending the process while ends are exceptions (the fuzz target, which
// must survive every input). Deliberately no std::exception: no handler of the host may swallow it.
struct HostExit
{
    int status;
};

// Off by default: every end of the host ends the process.
void setEndByException(bool on);
bool endByException();

// The one way the host ends: under the channel lock, with the output flushed, by _exit, so no static
// destructor runs while another thread still reads or writes.
[[noreturn]] void endProcess(int status);

} // namespace nm
