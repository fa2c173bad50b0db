/*
 * Turns an exchange's result into the sentence the operator reads. The outcome is looked at first,
 * since a refused frame or a lost device explains the failure by itself. Only a completed or
 * timed-out exchange goes on to the verdict, where silence is told apart from bytes that were
 * wrong.
 */
#include "exchange_problem.h"

#include "reply_length.h"
#include "transcript.h"

namespace loadpanel::session {

using protocol::ReplyVerdict;

namespace {

QString TranscriptText(const QByteArray& bytes) {
    std::string text;
    protocol::AppendTranscript(text, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                               static_cast<std::size_t>(bytes.size()));
    return QString::fromStdString(text);
}

} // namespace

QString ExchangeProblem::ExceptionName(std::uint8_t code) {
    switch (code) {
    case protocol::kIllegalFunction:
        return tr("非法功能");
    case protocol::kIllegalDataAddress:
        return tr("非法数据地址");
    case protocol::kIllegalDataValue:
        return tr("非法数据值");
    default:
        return tr("异常 %1").arg(code);
    }
}

QString ExchangeProblem::NotConfirmed(const QString& why) {
    return tr("模块未确认：%1").arg(why);
}

QString ExchangeProblem::Of(const BusReply& reply) {
    const protocol::Frame& request = reply.Request();
    const QByteArray& bytes = reply.Bytes();
    // An empty request has no address byte to read, so -1 is shown instead.
    const int address = request.empty() ? -1 : request[0];
    const QString module = address == protocol::kBroadcastAddress ? tr("广播的模块") : tr("模块 %1").arg(address);
    switch (reply.Result()) {
    case BusReply::Outcome::Pending:
        return QString();
    case BusReply::Outcome::Refused:
        return tr("串口不接受请求");
    case BusReply::Outcome::DeviceLost:
        return tr("设备已断开");
    case BusReply::Outcome::Complete:
    case BusReply::Outcome::TimedOut:
        break;
    }
    // A window request with a pause waits 100 + 160 ms, so its silence reads as 260 ms. Beyond
    // this test an unaccepted reply holds at least one byte.
    if (reply.Verdict() != ReplyVerdict::Accepted && bytes.isEmpty()) {
        // The window's check judges nothing as a wrong reply; its operator's text is the silence it is.
        return tr("%1 在 %2 ms 内无应答").arg(module).arg(reply.WaitMs());
    }
    switch (reply.Verdict()) {
    case ReplyVerdict::Accepted:
        return QString();
    case ReplyVerdict::NoReply:
        return tr("%1 在 %2 ms 内无应答").arg(module).arg(reply.WaitMs());
    case ReplyVerdict::Incomplete:
        return tr("%1 的应答不完整（%2 字节：%3）").arg(module).arg(bytes.size()).arg(TranscriptText(bytes));
    case ReplyVerdict::BadCrc:
        return tr("%1 的应答 CRC 错误（%2）").arg(module, TranscriptText(bytes));
    case ReplyVerdict::Exception: {
        // When no code can be read from the reply, 0 takes its place and is worded as 异常 0.
        const auto code = protocol::ExceptionCodeOf(request, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size()));
        return tr("%1 拒绝了请求：异常 %2（%3）")
            .arg(module)
            .arg(code.value_or(0))
            .arg(ExceptionName(code.value_or(0)));
    }
    case ReplyVerdict::WrongAddress:
        // The first arg fills %1, the address received, although %2 stands earlier in the text.
        // The cast keeps high addresses positive: byte 0xF7 shows as 247, not -9 where char is
        // signed.
        return tr("询问 %2 时收到地址 %1 的应答")
            .arg(bytes.isEmpty() ? -1 : static_cast<std::uint8_t>(bytes[0]))
            .arg(module);
    case ReplyVerdict::WrongAddressOrFunction:
    case ReplyVerdict::WrongLength:
    case ReplyVerdict::NotTranscript:
    case ReplyVerdict::BadByteCount:
        break;
    }
    // The verdicts that break out above share this text, with the transcript showing what came.
    return tr("%1 的应答与请求不符（%2）").arg(module, TranscriptText(bytes));
}

} // namespace loadpanel::session
