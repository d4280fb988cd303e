#include "Startup/Startup.h"

int main(int argc, char** argv) { return dravolith::RunDravolith(argc, argv); }
