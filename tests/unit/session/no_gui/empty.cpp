// Nothing: the library only carries links.
