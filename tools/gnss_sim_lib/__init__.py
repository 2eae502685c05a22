"""Receiver simulator library; the command is tools/gnss-sim (its docstring documents the behaviour)."""
