// Placeholder; remove it when the first source lands.
