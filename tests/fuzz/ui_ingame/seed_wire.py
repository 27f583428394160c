"""What the in-game seed writers share: the server's big-endian numbers and counted UTF-16 strings,
and the hash by which it names object types."""
import struct

M = 0x5BD1E995
MASK = 0xFFFFFFFF


def type_hash(path):
    # MurmurHash2 (seed 0) of the low byte of each UTF-16 unit, as the server names object types.
    data = bytes(ord(c) & 0xFF for c in path)
    h = len(data)
    i = 0
    while i + 4 <= len(data):
        k = int.from_bytes(data[i:i + 4], 'little')
        k = (k * M) & MASK
        k ^= k >> 24
        k = (k * M) & MASK
        h = ((h * M) & MASK) ^ k
        i += 4
    rest = len(data) - i
    if rest == 3:
        h ^= data[i + 2] << 16
    if rest >= 2:
        h ^= data[i + 1] << 8
    if rest >= 1:
        h ^= data[i]
        h = (h * M) & MASK
    h ^= h >> 13
    h = (h * M) & MASK
    return h ^ (h >> 15)


def u8(v): return struct.pack('>B', v & 0xFF)
def u16(v): return struct.pack('>H', v & 0xFFFF)
def u32(v): return struct.pack('>I', v & MASK)
def text(s): return u16(len(s)) + s.encode('utf-16-le')
