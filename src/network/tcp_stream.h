#pragma once
// The one connection object: connects, then runs without blocking. A receive pump moves bytes
// into a ring, readers take exact counts out with all-or-nothing reads that the dispatcher can roll
// back, writers queue bytes that an explicit flush sends. An optional cipher is applied in place
// to every block received and to every stretch of queued bytes before it is sent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace Network
{
    class StreamCipher
    {
    public:
        virtual ~StreamCipher() = default;
        // Both keep a running position: each must see every byte of its direction once, in order.
        virtual void Encipher(std::uint8_t* bytes, std::size_t length) = 0;
        virtual void Decipher(std::uint8_t* bytes, std::size_t length) = 0;
    };

    class TcpStream;

    class OperationWouldBlock : public std::runtime_error
    {
    public:
        explicit OperationWouldBlock(TcpStream* stream) : std::runtime_error("Operation would block"), stream(stream) {}
        TcpStream* stream;
    };

    class TcpStream
    {
    public:
        static constexpr std::uint32_t RingSize = 0x20000;
        static constexpr std::uint32_t SendBufferSize = 0x1FFFC;
        static constexpr std::size_t PeerAddressSize = 28;
        // How long one address may take to accept the connection before the next is tried.
        static constexpr std::chrono::milliseconds DefaultConnectTimeout{10000};

        // Connects at once; IsConnected tells whether it worked. Throws std::runtime_error
        // "Failed to getpeername <error>" when the connected peer's address cannot be read.
        TcpStream(const std::string& host, const std::string& port, bool noDelay,
                  std::chrono::milliseconds connectTimeout = DefaultConnectTimeout);
        // Adopts a socket that is already connected (servers made in tests, benchmarks).
        explicit TcpStream(int connectedSocket);
        ~TcpStream();
        TcpStream(const TcpStream&) = delete;
        TcpStream& operator=(const TcpStream&) = delete;

        bool IsConnected() const { return sendOpen_ || receiveOpen_; }
        bool IsSendOpen() const { return sendOpen_; }
        bool IsReceiveOpen() const { return receiveOpen_; }

        // One non-blocking receive into the ring.
        void Receive();
        // Blocks until the socket is readable, then receives (for streams run on their own thread).
        void WaitForData();
        // All-or-nothing copy of length bytes; sets the sticky underflow flag when they are not all
        // buffered, and does nothing while that flag is set. Inline for the common case of a field
        // that lies whole before the ring's end, so that decoding a record field by field costs
        // no call per field. An empty read (its destination may be null) takes the full path.
        void Read(void* destination, std::size_t length)
        {
            if (const std::uint8_t* bytes = Take(length))
            {
                std::memcpy(destination, bytes, length);
                return;
            }
            ReadSlow(destination, length);
        }
        // The next length bytes in place, and the read position moved past them, when they are all
        // buffered in one piece before the ring's end; null (nothing taken) otherwise, and always
        // for an empty take or while in underflow: then Read gives the same bytes, or the underflow.
        // The bytes stay in place until the message is committed and more is received.
        const std::uint8_t* Take(std::size_t length)
        {
            // One compare: length - 1 wraps for an empty take, and the limit says how far the
            // read position may move without wrapping (none at all in underflow).
            if (length - 1 < static_cast<std::size_t>(readLimit_ - readPos_))
            {
                const std::uint8_t* bytes = ring_ + readPos_;
                readPos_ += static_cast<std::uint32_t>(length);
                return bytes;
            }
            return nullptr;
        }
        // The next length bytes for decoding: in place when Take gives them, otherwise copied into
        // scratch (room for length bytes) by Read. Null when Read copies nothing: they are not all
        // buffered (underflow), or the length could never be (the connection is shut down).
        const std::uint8_t* ReadView(std::size_t length, std::uint8_t* scratch)
        {
            if (const std::uint8_t* bytes = Take(length))
                return bytes;
            // An empty list's bytes need no call.
            if (length != 0)
                ReadSlow(scratch, length);
            return underflow_ || length >= RingSize ? nullptr : scratch;
        }
        // How many bytes one Take can give now (none in underflow).
        std::uint32_t Takeable() const { return readLimit_ - readPos_; }
        // Queues bytes; never sends by itself.
        void Write(const void* source, std::size_t length);
        // The free end of the send buffer, for a writer that stores bytes in place and then queues
        // them with QueueWritten: room says how many bytes fit. Null (room 0) while bytes wait in the
        // overflow buffer, which they must not overtake; the writer then goes through Write.
        std::uint8_t* WriteSpace(std::uint32_t& room)
        {
            if (overflowFill_ != 0)
            {
                room = 0;
                return nullptr;
            }
            room = SendBufferSize - sendFill_;
            return sendBuffer_ + sendFill_;
        }
        // Queues length bytes stored at the start of the space WriteSpace gave (at most its room).
        void QueueWritten(std::uint32_t length) { sendFill_ += length; }
        // Sends queued bytes; wait says whether to wait for a full socket to take them.
        void Flush(bool wait);
        void SetCipher(std::unique_ptr<StreamCipher> cipher);
        void ShutdownSend();

        // Dispatcher access: rewind to the first byte of the current message, or commit it.
        bool IsUnderflow() const { return underflow_; }
        void SetUnderflow()
        {
            underflow_ = true;
            UpdateReadLimit();
        }
        void Rewind()
        {
            readPos_ = committedPos_;
            underflow_ = false;
            UpdateReadLimit();
        }
        void Commit() { committedPos_ = readPos_; }
        // Set by a receiver once every field of the current message is read, before it acts on
        // the message: a failure after the mark is the handler's and the message counts as
        // handled; a failure before it leaves the rest of the record unknown, so nothing is
        // committed. The dispatcher clears the mark before each message.
        void MarkMessageRead() { messageRead_ = true; }
        void ClearMessageRead() { messageRead_ = false; }
        bool IsMessageRead() const { return messageRead_; }
        // Contiguous free space of the ring measured from the committed position (what one receive may take).
        std::uint32_t FreeSpace() const;
        // Bytes buffered from the read position on.
        std::uint32_t Buffered() const;
        // Bytes of the current message read so far (from the committed to the read position).
        std::uint32_t ConsumedOfMessage() const;

        void SetThrowOnWouldBlock(bool value) { throwOnWouldBlock_ = value; }
        // When true (the default), a write that finds the send buffer full flushes without waiting
        // and the overflow buffer takes what the socket would not; when false, it waits.
        void SetNonBlockingWrites(bool value) { nonBlockingWrites_ = value; }

        const std::uint8_t* PeerAddress() const { return peerAddress_; }
        std::uint32_t QueuedBytes() const { return sendFill_; }
        std::uint32_t OverflowBytes() const { return overflowFill_; }
        int Socket() const { return socket_; }

    private:
        void Close();
        void ShutdownBoth();
        void ReadSlow(void* destination, std::size_t length);
        // Called whenever readPos_, writePos_ or underflow_ changes. A take may end at writePos_,
        // or one byte short of the ring's end when the buffered bytes wrap (a read that reaches the
        // end wraps readPos_ to 0, which only ReadSlow does). Never below readPos_.
        void UpdateReadLimit() { readLimit_ = underflow_ ? readPos_ : readPos_ <= writePos_ ? writePos_ : RingSize - 1; }

        int socket_ = -1;
        bool sendOpen_ = false;
        bool receiveOpen_ = false;
        bool underflow_ = false;
        bool messageRead_ = false;
        bool throwOnWouldBlock_ = false;
        bool nonBlockingWrites_ = true;
        std::uint8_t peerAddress_[PeerAddressSize] = {};
        std::unique_ptr<StreamCipher> cipher_;
        std::uint32_t sendFill_ = 0;
        std::uint32_t encipheredCount_ = 0;
        std::uint32_t readPos_ = 0;
        // The position a take may advance readPos_ to (see UpdateReadLimit).
        std::uint32_t readLimit_ = 0;
        std::uint32_t committedPos_ = 0;
        std::uint32_t writePos_ = 0;
        std::unique_ptr<std::uint8_t[]> overflow_;
        std::uint32_t overflowFill_ = 0;
        std::uint8_t sendBuffer_[SendBufferSize];
        std::uint8_t ring_[RingSize];
    };
}
