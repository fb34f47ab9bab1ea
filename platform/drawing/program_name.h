// The program's name, as its messages start with it: the file it was
// started from, without the directory (nor, on Windows, ".exe").
#pragma once

const char* program_name();
