// main: hands the command line to the driver and turns a failure into exit status 255.
#include <cstdio>
#include <new>

#include "driver.h"

int main(int argc, char* argv[]) {
    try {
        return run_lumq(argc, argv);
    } catch (const lumq_failure& failure) {
        return report_failure(failure);
    } catch (const std::bad_alloc&) {
        return report_failure(lumq_failure("out of memory"));
    }
}
