// The lock on a tape held open by name, and on a recovery file.
//
// The editor holds an exclusive lock on each tape it has open by name, from
// loading it until it ends (taken again on the file a save puts under that
// name), and on each recovery file it keeps; fendle holds one on the tape it
// rewrites. Who finds a tape locked: the editor opens it as it opens a
// read-only tape (its frames without its name); fendle leaves it unchanged.
// A locked recovery file belongs to a running editor, so it is not announced
// as an earlier session's. The lock is advisory: it binds only programs that
// ask for it, and it belongs to the open file, so two opens of one tape in
// one process contend too. Where the file system offers no locks, everyone
// goes on without.
#pragma once

enum FileLock {
    FILE_LOCKED,     // the lock is taken, until the file is closed
    FILE_LOCK_HELD,  // another open file of it holds a lock
    FILE_NO_LOCK,    // no lock could be had otherwise (a file system without locks)
};

// Take the exclusive lock on the open file `fd`, without waiting.
FileLock takeLock(int fd);
// True when no other open file holds an exclusive lock on fd's file; a
// shared lock is then taken, which ends when fd is closed. False as well
// when no lock can be asked for.
bool lockFree(int fd);
