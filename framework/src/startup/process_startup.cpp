#include "sorn/framework/startup/process_startup.h"

#include "sorn/framework/log/logger.h"

namespace sorn::framework {

// install_logger is itself once-only and thread-safe; everything else that
// must happen once per process belongs here too.
void process_startup() {
    install_logger();
}

}  // namespace sorn::framework
