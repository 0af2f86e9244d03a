/*
 * Entry point: hands control to app_lib::run and exits with 0 if it returns.
 */
#include "lib/run.h"

int main() { app_lib::run(); }
