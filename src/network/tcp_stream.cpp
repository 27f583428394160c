/*
 * Connects a socket and moves bytes between it and the stream's buffers, blocking only where a
 * wait is asked for. Received bytes are deciphered in the ring, where committedPos_, readPos_ and
 * writePos_ follow each other in that circular order; space is freed only when the dispatcher
 * commits. Outgoing bytes queue in sendBuffer_, spill into the overflow buffer when it is full,
 * and leave in Flush, which enciphers them just before sending. Both ciphers depend on position,
 * so no step may skip, repeat or reorder bytes.
 */
#include "network/tcp_stream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/network_log.h"
#include "platform/socket/socket.h"

namespace Network
{
    namespace Socket = Platform::Socket;

    // Tries the resolved addresses in order and keeps the first that connects. If none does, both
    // open flags stay false and IsConnected reports the failure.
    TcpStream::TcpStream(const std::string& host, const std::string& port, bool noDelay, std::chrono::milliseconds connectTimeout)
    {
        std::vector<Socket::ResolvedAddress> addresses;
        if (!Socket::Resolve(host, port, addresses))
            return;
        for (const Socket::ResolvedAddress& address : addresses)
        {
            if (!Socket::IsTcpStream(address))
                continue;
            const Socket::Handle socket = Socket::Open(address.family);
            if (socket == Socket::InvalidHandle)
                continue;
            // The socket turns non-blocking only after Connect has finished. Any failed step
            // closes this handle and moves on to the next address.
            if ((noDelay && !Socket::SetNoDelay(socket, true)) || !Socket::Connect(socket, address, connectTimeout) ||
                !Socket::SetNonBlocking(socket, true))
            {
                Socket::Close(socket);
                continue;
            }
            socket_ = socket;
            int error = 0;
            if (!Socket::PeerAddress(socket_, peerAddress_, error))
                throw std::runtime_error("Failed to getpeername " + std::to_string(error));
            sendOpen_ = true;
            receiveOpen_ = true;
            return;
        }
    }

    // Takes ownership: the destructor closes the socket even when it could not be made
    // non-blocking. Unlike the connecting constructor, it does not throw when the peer address
    // cannot be read.
    TcpStream::TcpStream(int connectedSocket) : socket_(connectedSocket)
    {
        if (socket_ == Socket::InvalidHandle || !Socket::SetNonBlocking(socket_, true))
            return;
        int error = 0;
        Socket::PeerAddress(socket_, peerAddress_, error);
        sendOpen_ = true;
        receiveOpen_ = true;
    }

    TcpStream::~TcpStream() { Close(); }

    void TcpStream::Close()
    {
        if (socket_ != Socket::InvalidHandle)
            Socket::Close(socket_);
        // Resetting the handle makes a second Close harmless.
        socket_ = Socket::InvalidHandle;
    }

    // The handle itself stays open until the destructor; only the traffic ends here.
    void TcpStream::ShutdownBoth()
    {
        Socket::ShutdownBoth(socket_);
        sendOpen_ = false;
        receiveOpen_ = false;
    }

    std::uint32_t TcpStream::FreeSpace() const
    {
        // One byte always stays free, because equal positions mean an empty ring. With
        // committedPos_ 100 and writePos_ 40, 59 bytes are free. With committedPos_ 0 the last
        // byte of the ring is held back, so that writePos_ cannot wrap onto it.
        if (committedPos_ > writePos_)
            return committedPos_ - writePos_ - 1;
        return RingSize - writePos_ - (committedPos_ == 0 ? 1 : 0);
    }

    std::uint32_t TcpStream::Buffered() const
    {
        // With readPos_ 131000 and writePos_ 50, the data wraps and 122 bytes are buffered.
        return readPos_ > writePos_ ? writePos_ + RingSize - readPos_ : writePos_ - readPos_;
    }

    std::uint32_t TcpStream::ConsumedOfMessage() const
    {
        return committedPos_ > readPos_ ? readPos_ + RingSize - committedPos_ : readPos_ - committedPos_;
    }

    void TcpStream::Receive()
    {
        if (!receiveOpen_)
            return;
        const std::uint32_t space = FreeSpace();
        // A full ring must skip the receive: a request for zero bytes could return 0, which would
        // be taken below for the peer closing.
        if (space != 0)
        {
            int error = 0;
            const long n = Socket::Receive(socket_, ring_ + writePos_, space, error);
            if (n == 0)
            {
                // The peer has finished sending, but it may still listen, so the send side stays
                // open.
                receiveOpen_ = false;
                return;
            }
            if (n < 0)
            {
                // Would-block only means that nothing has arrived yet; any other error ends both
                // directions.
                if (!Socket::IsWouldBlock(error))
                {
                    sendOpen_ = false;
                    receiveOpen_ = false;
                }
                return;
            }
            // Only the n new bytes are deciphered, once each, as the cipher's running position
            // demands.
            if (cipher_)
                cipher_->Decipher(ring_ + writePos_, static_cast<std::size_t>(n));
            writePos_ += static_cast<std::uint32_t>(n);
        }
        // FreeSpace never reaches past the ring's end, so writePos_ can land on the end but not
        // beyond it. Data that belongs at the ring's start waits for the next call.
        if (writePos_ == RingSize)
            writePos_ = 0;
        UpdateReadLimit();
    }

    void TcpStream::WaitForData()
    {
        if (!receiveOpen_)
            return;
        int error = 0;
        const Socket::WaitResult result = Socket::WaitReadable(socket_, std::chrono::milliseconds(-1), error);
        // An interrupted wait returns with nothing received, so callers must be ready to call
        // again.
        if (result == Socket::WaitResult::Interrupted)
            return;
        if (result == Socket::WaitResult::Failed)
        {
            NETWORK_LOG_CRIT(L"Select returned a fatal error. Error Code: " << error);
            throw std::runtime_error("Select returned a fatal error.");
        }
        Receive();
    }

    // Handles what Take refuses: empty reads, reads that touch or cross the ring's end, and reads
    // that are short.
    void TcpStream::ReadSlow(void* destination, std::size_t length)
    {
        if (underflow_)
            return;
        // The ring holds at most RingSize - 1 bytes, so such a read could never be satisfied by
        // waiting for more.
        if (length >= RingSize)
        {
            ShutdownBoth();
            return;
        }
        if (length > Buffered())
        {
            SetUnderflow();
            return;
        }
        auto* out = static_cast<std::uint8_t*>(destination);
        // A read across the end is copied in two parts: from readPos_ 131070, a length of 5 takes
        // 2 bytes at the end and 3 at the start, leaving readPos_ at 3.
        const std::size_t first = std::min<std::size_t>(length, RingSize - readPos_);
        if (first)
            std::memcpy(out, ring_ + readPos_, first);
        if (length > first)
            std::memcpy(out + first, ring_, length - first);
        readPos_ = static_cast<std::uint32_t>((readPos_ + length) % RingSize);
        UpdateReadLimit();
    }

    void TcpStream::Write(const void* source, std::size_t length)
    {
        // Would not fit even into an empty send buffer.
        if (length > SendBufferSize)
        {
            ShutdownBoth();
            return;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        // While older bytes wait in the overflow buffer, new ones must line up behind them to keep
        // the stream in order.
        if (overflowFill_ != 0)
        {
            if (overflowFill_ + length > SendBufferSize)
                throw std::runtime_error("Overflowed the overflow TCP buffer. Should not occur");
            std::memcpy(overflow_.get() + overflowFill_, bytes, length);
            overflowFill_ += static_cast<std::uint32_t>(length);
            return;
        }
        if (sendFill_ + length > SendBufferSize)
        {
            // By default this sends what the socket takes at once. If that still leaves too little
            // room, the whole write goes to the overflow buffer: with 131000 bytes stuck, a write
            // of 100 exceeds 131068 and is not split.
            Flush(!nonBlockingWrites_);
            if (sendFill_ + length > SendBufferSize)
            {
                if (!overflow_)
                    overflow_ = std::make_unique<std::uint8_t[]>(SendBufferSize);
                std::memcpy(overflow_.get() + overflowFill_, bytes, length);
                overflowFill_ += static_cast<std::uint32_t>(length);
                return;
            }
        }
        if (length)
            std::memcpy(sendBuffer_ + sendFill_, bytes, length);
        sendFill_ += static_cast<std::uint32_t>(length);
    }

    void TcpStream::Flush(bool wait)
    {
        for (;;)
        {
            // Refills the send buffer from the overflow: with 131000 bytes queued and 100 waiting,
            // 68 move and 32 shift to the front. Overflow bytes are still unenciphered at this
            // point.
            if (overflowFill_ != 0 && sendFill_ < SendBufferSize)
            {
                const std::uint32_t moved = std::min(overflowFill_, SendBufferSize - sendFill_);
                std::memcpy(sendBuffer_ + sendFill_, overflow_.get(), moved);
                sendFill_ += moved;
                overflowFill_ -= moved;
                if (overflowFill_ != 0)
                    std::memmove(overflow_.get(), overflow_.get() + moved, overflowFill_);
                else
                    overflow_.reset();
            }
            // Bytes below encipheredCount_ were enciphered by an earlier flush that could not send
            // them.
            if (cipher_ && sendFill_ > encipheredCount_)
                cipher_->Encipher(sendBuffer_ + encipheredCount_, sendFill_ - encipheredCount_);
            encipheredCount_ = sendFill_;

            std::uint32_t sent = 0;
            bool waitAgain = false;
            while (sent < sendFill_)
            {
                int error = 0;
                const long n = Socket::Send(socket_, sendBuffer_ + sent, sendFill_ - sent, error);
                if (n > 0)
                {
                    sent += static_cast<std::uint32_t>(n);
                    continue;
                }
                if (n < 0 && Socket::IsWouldBlock(error))
                {
                    // Keep only the unsent bytes; they are enciphered already and are never enciphered again.
                    if (sent)
                        std::memmove(sendBuffer_, sendBuffer_ + sent, sendFill_ - sent);
                    // Both counters drop together: after 300 of 1000 bytes are sent, 700 remain,
                    // all enciphered. This comes before the return and the throw, so a later Flush
                    // can resume from here.
                    sendFill_ -= sent;
                    encipheredCount_ -= sent;
                    if (!wait)
                        return;
                    if (throwOnWouldBlock_)
                        throw OperationWouldBlock(this);
                    int waitError = 0;
                    const Socket::WaitResult result =
                        Socket::WaitWritable(socket_, std::chrono::milliseconds(-1), waitError);
                    if (result == Socket::WaitResult::Ready || result == Socket::WaitResult::Interrupted)
                    {
                        // Restarts the outer loop, which also lets overflow bytes fill the space
                        // just freed.
                        waitAgain = true;
                        break;
                    }
                    NETWORK_LOG_CRIT(L"Select returned a fatal error. Error Code: " << waitError);
                    ShutdownBoth();
                    return;
                }
                // A fatal error (or a send that took nothing): the queue is lost.
                sendFill_ = 0;
                encipheredCount_ = 0;
                sendOpen_ = false;
                return;
            }
            if (waitAgain)
                continue;
            sendFill_ = 0;
            encipheredCount_ = 0;
            if (overflowFill_ != 0)
            {
                // From here a full socket ends the flush, even if the caller asked to wait; the
                // remainder stays queued.
                wait = false;
                continue;
            }
            return;
        }
    }

    void TcpStream::SetCipher(std::unique_ptr<StreamCipher> cipher)
    {
        cipher_ = std::move(cipher);
        // Bytes queued before the cipher go out as they are.
        encipheredCount_ = sendFill_;
        // Bytes received past the current message were received in clear; they belong to the new key.
        if (cipher_ && readPos_ != writePos_)
        {
            // Bytes before readPos_ are left alone, so call this only once the current message is
            // fully read. Wrapped data is deciphered from readPos_ to the ring's end first and
            // then from the start, the order in which it arrived.
            if (readPos_ < writePos_)
                cipher_->Decipher(ring_ + readPos_, writePos_ - readPos_);
            else
            {
                cipher_->Decipher(ring_ + readPos_, RingSize - readPos_);
                if (writePos_)
                    cipher_->Decipher(ring_, writePos_);
            }
        }
    }

    // Receiving stays open, so the peer's remaining bytes can still be read.
    void TcpStream::ShutdownSend()
    {
        Socket::ShutdownSend(socket_);
        sendOpen_ = false;
    }
}
