// What the program plugs into the album document before the first album opens: every
// subsystem's services, panes and menus, and the commands that need the controller. The
// program's entry point calls both; so do tests that take the program's own paths.
#pragma once

class OVSDocumentController;

namespace ProgramServices {

// Before the controller exists.
void install();
// Once the controller exists, before it wakes.
void connect(OVSDocumentController &controller);

} // namespace ProgramServices
