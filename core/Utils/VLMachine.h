#pragma once

#include <QString>

// The device's hardware identifier and a readable model name.
namespace VLMachine {

// The hardware identifier ("x86_64", "aarch64", ...).
QString machine();
// The device's model text: on this system the machine's own description (its vendor and product
// name where the firmware gives them), else "Linux".
QString deviceModel();
// machineModelFor() of deviceModel() and machine().
QString machineModel();
// The readable name of an identifier for a model text: the table of the tablet, phone and player
// models; for any other model text, the model text itself with the identifiers "i386" and
// "x86_64"; otherwise the identifier itself.
QString machineModelFor(const QString &model, const QString &identifier);

} // namespace VLMachine
