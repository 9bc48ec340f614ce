#pragma once

/// Makes ZNTLng report a missing language file with an information box without parent (the
/// title and text it is given, one OK button). The program calls this once at start-up, before
/// the first language look-up; ZNTLng itself stays free of widgets.
void InstallLngMessageBox();
