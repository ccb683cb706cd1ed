#pragma once
// Ctrl-C, SIGTERM and SIGHUP for sorn-preview. The window ends its loop and
// returns; a screenshot run has nothing to keep until it writes its file, so
// it ends inside the handler at once (whatever frame, decoder or driver call
// it is in) unless the file is being written, which then finishes or is
// abandoned by the writer. Either way the exit status is 128 + the signal.

namespace sorn::preview {

// Installs the handlers. With `exit_at_once`, a signal outside a
// WritingScope ends the process in the handler.
void install_interrupt_handlers(bool exit_at_once);

// The first signal received, or 0.
int interrupt_signal() noexcept;

// While one exists a signal only sets the flag; the writer looks at it.
class WritingScope {
public:
    WritingScope() noexcept;
    ~WritingScope();
    WritingScope(const WritingScope&) = delete;
    WritingScope& operator=(const WritingScope&) = delete;
};

}  // namespace sorn::preview
