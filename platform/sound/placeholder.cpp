// Placeholder until the first shared source lands; remove it then.
