/*
 * Sets up host interruption handling, then returns cli::Run's result on standard output and error
 * as the exit code.
 */
#include <iostream>

#include "cli/Cli.h"
#include "platform/Host.h"

int main(int argc, char** argv) {
  host::CatchInterruptions();
  return cli::Run(argc, argv, std::cout, std::cerr);
}
