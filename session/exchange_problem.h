#pragma once

#include "bus.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>

namespace loadpanel::session {

// The operator's text for an exchange on the bus that went wrong, one for each way it can, naming the module
// asked; empty for a reply that was taken.
class ExchangeProblem {
    Q_DECLARE_TR_FUNCTIONS(loadpanel::session::ExchangeProblem)

public:
    static QString Of(const BusReply& reply);
    // A Modbus exception code's name.
    static QString ExceptionName(std::uint8_t code);
    // A command whose reply the module did not give as asked, and why.
    static QString NotConfirmed(const QString& why);
};

} // namespace loadpanel::session
