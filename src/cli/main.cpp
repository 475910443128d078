// main: hands the command line to the driver and turns a failure into exit status 255.
#include <new>

#include "entry.h"
#include "fatal.h"

int main(int argc, char* argv[]) {
    try {
        return lumq::run_lumq(argc, argv);
    } catch (const lumq::failure& failed) {
        return lumq::report_failure(failed);
    } catch (const std::bad_alloc&) {
        return lumq::report_failure(lumq::coded_failure(LUMQ_ERROR_OUT_OF_MEMORY));
    }
}
