/*
 * Passes the arguments after the program name to runMailhost with the standard streams and returns
 * its exit code.
 */
#include "host/cli/MailhostCli.h"

#include <iostream>

int main(int argc, char** argv) {
    return mailhost::runMailhost(std::vector<std::string>(argv + 1, argv + argc), std::cout,
                                 std::cerr);
}
