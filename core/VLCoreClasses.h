#pragma once

// The core library's start: registers the classes that resources and shared files name by class
// name (database creators, the features' schema steps) and installs the hooks by which lower
// folders reach higher ones without including them (the update checkers reach the configuration
// manager). Every program and test that opens a database or checks for updates calls it first;
// later calls do nothing. Any thread.
//
// This is the one place in core that may include every folder: nothing in core includes it.
namespace VLCoreClasses {
void registerClasses();
}
