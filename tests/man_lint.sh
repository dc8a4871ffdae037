#!/bin/sh
# SPDX-License-Identifier: MIT
# The man page must format without a single warning.
command -v groff > /dev/null || { echo "groff is missing (apt-get install groff-base)"; exit 1; }
warnings=$(groff -man -ww -z "$1" 2>&1) || { echo "$warnings"; exit 1; }
[ -z "$warnings" ] || { echo "$warnings"; exit 1; }
