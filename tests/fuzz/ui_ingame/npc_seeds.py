#!/usr/bin/env python3
"""Writes the hud_session seeds of the NPC dialogue: the area and a local player, the sample data's
Harbourmaster and Ferryman made by the server, then the talks it opens (46): the Harbourmaster's
menu, his spoken talk, a talk number he lacks, a talk of an object the client does not know and the
end; the Ferryman's menu, whose talk names a quest flag past 512.
Run from this folder: python3 npc_seeds.py"""
import struct

from seed_wire import text, type_hash, u8, u16, u32


HERO = 77


def area():
    return u8(10) + u32(0x1111) + text('inst') + u32(2) + u8(0) + u32(0) + u16(0) + u16(0)


def player():
    record = u8(0xF0) + u32(type_hash('Metadata/LocalHero')) + u32(HERO) + u8(0)
    record += u32(50) + u32(50) + u32(0) + bytes(4) + struct.pack('>f', 1.0)
    record += u16(2) + u16(248) + u32(100) + u16(249) + u32(100)
    record += u32(0) + u32(100) + u32(0) + u8(0) + u32(100) + u32(0) + u8(0) + u32(0) + u32(0) + u8(0) + u32(0) + u8(1)
    record += u8(0) + u8(0)
    record += bytes([0x80, 0, 0, 0]) + u8(1)
    record += text('Seeded') + u8(4) + u32(1000) + u32(1) + bytes(192) + u8(0) + u32(0)
    return record + u8(12) + u32(HERO) + u16(0) + text('') + u32(0) + u8(0) + u8(0)



HARBOURMASTER, FERRYMAN = 90, 91


def npc(path, object_id):
    record = u8(0xF0) + u32(type_hash(path)) + u32(object_id) + u8(0)
    record += u32(52) + u32(50) + u32(0) + bytes(4) + struct.pack('>f', 1.0)
    # NPC: available, marker shown.
    return record + u8(1) + u8(1)


def talk(object_id, index):
    return u8(46) + u32(object_id) + u8(index)


def write(name, chunk, body):
    with open('corpus/hud_session/' + name, 'wb') as f:
        f.write(bytes([chunk]) + body)


people = npc('Metadata/NPC/Harbourmaster', HARBOURMASTER) + npc('Metadata/NPC/Ferryman', FERRYMAN)
write('npc_talks', 0, area() + player() + people + talk(HARBOURMASTER, 255) + talk(HARBOURMASTER, 0) + talk(HARBOURMASTER, 1)
      + talk(HARBOURMASTER, 255) + talk(HARBOURMASTER, 7) + talk(12345, 0) + talk(FERRYMAN, 255) + talk(0, 0))
write('npc_talks_split', 5, area() + player() + people + talk(HARBOURMASTER, 0) + talk(FERRYMAN, 0) + talk(HARBOURMASTER, 255))
