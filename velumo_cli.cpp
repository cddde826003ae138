/*
 * Passes the command line to CliApp::run and returns its result as exit code.
 */
#include "cli/CliApp.h"

int main(int argc, char** argv) { return velumo::CliApp::run(argc, argv); }
