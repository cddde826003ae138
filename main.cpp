/*
 * Hands the command line to ProgramEntry::run, whose result becomes the exit code.
 */
#include "ProgramEntry.h"

int main(int argc, char** argv) { return velumo::ProgramEntry::run(argc, argv); }
