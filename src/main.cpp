// The process entry: start-up does everything.
#include "app/startup.h"

int main(int argc, char** argv) { return orbilux::run(argc, argv); }
