function positions = uniform_positions(total, count)
%UNIFORM_POSITIONS  count distinct 0-based linear indices below total, sorted.
positions = zeros(0, 1);
while numel(positions) < count
  positions = unique([positions; floor(rand(count - numel(positions) + 16, 1) * total)]);
end
positions = sort(positions(randperm(numel(positions), count)));
end
