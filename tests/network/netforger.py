#!/usr/bin/env python3
"""A third node that pretends to be a slave's master, written from the
datagram layouts alone, with struct.

Run inside its own network namespace by tst_networknodes once the program
slave is attached to its program master. It announces itself as a master,
copies the master's announce and broadcasts it from its own address (the
master's id, its own address and name), then, from its own address, sends the
slave CMD_OFFLINE and a project message under the master's id and an
automatic CMD_ATTACH under its own id. The attack is repeated a few times, so
that the master's own announces cannot hide its effect. Prints one line per
step and "done" at the end; exits non-zero with "FAIL <why>" otherwise. Its
wait for the master follows the program nodes' progress (patience.py):
--watch names their processes.
"""
import argparse
import ipaddress
import socket
import struct
import sys
import time
import uuid

from patience import Patience

ANNOUNCE = struct.Struct('<I16s16s16s32sIHHI64s16s6s2s')
HEADER = struct.Struct('<IHH16sHHIIHHI')
assert ANNOUNCE.size == 184 and HEADER.size == 44

ANNOUNCE_MAGIC, MESSAGE_MAGIC = 0x9A5F3B42, 0xD6FF344C
ATTACH, OFFLINE, PROJECT = 2, 4, 257


def fail(why):
    print('FAIL ' + why, flush=True)
    sys.exit(1)


def say(line):
    print(line, flush=True)


def main():
    p = argparse.ArgumentParser()
    for name in ('master-id', 'master-addr', 'slave-addr', 'my-id', 'my-addr'):
        p.add_argument('--' + name, required=True)
    p.add_argument('--watch', type=int, nargs='*', default=[])
    a = p.parse_args()
    master_id = uuid.UUID(a.master_id).bytes_le
    my_id = uuid.UUID(a.my_id).bytes_le
    my_addr = int(ipaddress.IPv4Address(a.my_addr))

    ann_rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ann_rx.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ann_rx.bind(('', 8362))
    ann_rx.setblocking(False)
    ann_tx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ann_tx.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    ann_tx.bind((a.my_addr, 0))
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    out.bind((a.my_addr, 0))

    me = ANNOUNCE.pack(ANNOUNCE_MAGIC, my_id, bytes(16), bytes(16), b'netforger', my_addr, 8363, 9000, 0x1,
                       b'forger', bytes(16), bytes(6), bytes(2))

    def broadcast(record):
        ann_tx.sendto(record, ('255.255.255.255', 8362))

    def message(sender, command, payload=b''):
        h = HEADER.pack(MESSAGE_MAGIC, 44, 0, sender, command, 0, 0, len(payload), len(payload), len(payload), 0)
        out.sendto(h + payload, (a.slave_addr, 8363))

    # 1. The master's announce, to copy; meanwhile the slave learns this node.
    master_announce = None
    last = 0.0
    step = Patience(60, a.watch)
    while master_announce is None:
        if step.spent():
            fail('no announce of the master (' + step.account() + ')')
        if time.monotonic() - last > 0.3:
            broadcast(me)
            last = time.monotonic()
        try:
            d, src = ann_rx.recvfrom(2048)
        except BlockingIOError:
            time.sleep(0.01)
            continue
        if len(d) == 184 and src[0] == a.master_addr and ANNOUNCE.unpack(d)[1] == master_id:
            master_announce = list(ANNOUNCE.unpack(d))
    for _ in range(5):
        broadcast(me)
        time.sleep(0.2)
    say('master-announce-seen')

    # 2. The master's id announced from here, then its going offline, its
    # command and this node's automatic attach, all from this address.
    forged = list(master_announce)
    forged[5] = my_addr
    forged[9] = b'forged master'
    forged = ANNOUNCE.pack(*forged)
    for round in range(4):
        for _ in range(3):
            broadcast(forged)
            time.sleep(0.02)
        message(master_id, OFFLINE)
        message(master_id, PROJECT, b'forged')
        broadcast(me)
        for _ in range(5):
            message(my_id, ATTACH)
            time.sleep(0.02)
        say('round %d' % round)
        time.sleep(0.6)
    say('done')


if __name__ == '__main__':
    main()
