namespace zm {}
