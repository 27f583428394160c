#!/usr/bin/env python3
"""Writes the social_session seeds: friends online, offline and asking (61, 88), a status of 65,535
units, a party invitation and a party led (63), the public party list (67), a watched party's
details (63 with no local member), its end (65) and a party's removal (64), and a trade request.
Byte 0 of each seed is the delivery size (0: all at once). Run from this folder:
python3 social_seeds.py"""
import os
import struct

from seed_wire import text, u8, u32


def online(account, character, level=12, cls=1, area=0, status=''):
    return u8(61) + text(account) + text(status) + u8(1) + text(character) + u32(level) + u8(cls) + u32(area) + u8(0)


def offline(account, status=''):
    return u8(61) + text(account) + text(status) + u8(0)


def entry(account, flags):
    return u8(88) + bytes([flags, 0, 0, 0]) + text(account)


def party(pid, local, members, description=''):
    out = u8(63) + u32(pid) + text(description) + u8(local) + u8(len(members))
    for account, state in members:
        out += text(account) + u8(state)
    return out


def public_list(parties):
    out = u8(67) + struct.pack('>H', len(parties))
    for pid, title, players, low, high in parties:
        out += u32(pid) + text(title) + u8(players) + u8(low) + u8(high)
    return out


SEEDS = {
    'friends': u8(0) + online('Ann', 'Annie', status='at the docks') + entry('Ann', 1) + offline('Bo', 'back soon') + entry('Bo', 1)
    + online('Cy', 'Cyrus', 0, 7, 0xFFFFFFFF) + entry('Cy', 0) + entry('Bo', 4) + u8(62) + text('Ann'),
    'long_status': u8(0) + online('Long', 'Longer', status='x' * 65535) + entry('Long', 1) + online('Long', 'L' * 300, status='y ' * 30000),
    'parties': u8(0) + online('Lead', 'Leader') + online('Mate', 'Matey', 30) + party(7, 1, [('Lead', 2), ('Me', 0)])
    + public_list([(301, 'Reef maps', 3, 12, 20), (302, 'boss runs', 1, 33, 33), (303, 'Reef farming', 2, 8, 9), (301, 'Reef maps again', 2, 1, 2)])
    + party(301, 255, [('Lead', 2), ('Mate', 1), ('Ghost', 1)]) + u8(65) + u32(301) + public_list([]) + party(9, 0, [('Me', 2), ('Mate', 0)], 'mine')
    + u8(64) + u32(7),
    'split': u8(5) + online('Ann', 'Annie') + entry('Ann', 0) + party(7, 1, [('Ann', 2), ('Me', 0)]) + public_list([(5, 'Five', 1, 1, 1)]),
}

if __name__ == '__main__':
    folder = os.path.join('corpus', 'social_session')
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(data)
